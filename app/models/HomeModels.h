/*
 * Declares the response models of the home page and of the older home reply. Each is a BaseModel
 * whose Q_PROPERTYs the mapper fills through ModelClass::of<T>(), using the class's key table and
 * text members. HomePageModel is the top of one reply: its four list properties hold
 * HomeBannerModel, HomeRooms1Model, HomeRooms2Model and CategoryModel elements. Each
 * HomeRooms2Model nests its own LiveRoomInfoModel list, so one object is mapped in depth.
 * HomeModel holds BannerModel and LiveRoomInfoModel lists the same way.
 */
#pragma once
#include "app/models/BaseModel.h"

#include "app/models/LiveModels.h"

// A recommended anchor of the home page strip.
class HomeRooms1Model : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(HomeRooms1Model)
    Q_PROPERTY(QString roomid MEMBER roomid)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(QString name MEMBER name)
public:
    using BaseModel::BaseModel;
    // Every text property of the class is listed, so the mapper fills all three in place rather
    // than through the generated write.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::roomid, &ModelSelf::img, &ModelSelf::name};
    }
    static ModelKeyTable keyTable()
    {
        // The reply names the room id "id". Without this rename, roomid would be looked up under
        // "roomid", and the "id" key, unknown to the class, would be ignored.
        return {ModelKey::rename("roomid", QStringLiteral("id"))};
    }
    QString roomid;
    QString img;
    QString name;
};

// One game section of the home page.
class HomeRooms2Model : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(HomeRooms2Model)
    Q_PROPERTY(QString gameid MEMBER gameid)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QList<QSharedPointer<LiveRoomInfoModel>> rooms MEMBER rooms)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::gameid, &ModelSelf::name};
    }
    static ModelKeyTable keyTable()
    {
        // No JSON key is given, so the list is read from "rooms". Each array element is mapped as
        // a LiveRoomInfoModel, and one bad element fails the whole list.
        return {ModelKey::rename("gameid", QStringLiteral("id")),
                ModelKey::array<LiveRoomInfoModel>("rooms")};
    }
    QString gameid;
    QString name;
    QList<QSharedPointer<LiveRoomInfoModel>> rooms;
};

// The home page: banners, recommended anchors, one section per game, game categories.
class HomePageModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(HomePageModel)
    Q_PROPERTY(QList<QSharedPointer<HomeBannerModel>> banner MEMBER banner)
    Q_PROPERTY(QList<QSharedPointer<HomeRooms1Model>> rooms1 MEMBER rooms1)
    Q_PROPERTY(QList<QSharedPointer<HomeRooms2Model>> rooms2 MEMBER rooms2)
    Q_PROPERTY(QString isRegister MEMBER isRegister)
    Q_PROPERTY(QList<QSharedPointer<CategoryModel>> games MEMBER games)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::isRegister};
    }
    static ModelKeyTable keyTable()
    {
        // Lists are not text members. These entries give each list property its element class, and
        // each is read under its own name as the JSON key.
        return {ModelKey::array<HomeBannerModel>("banner"),
                ModelKey::array<HomeRooms1Model>("rooms1"),
                ModelKey::array<HomeRooms2Model>("rooms2"),
                ModelKey::array<CategoryModel>("games")};
    }
    QList<QSharedPointer<HomeBannerModel>> banner;
    QList<QSharedPointer<HomeRooms1Model>> rooms1;
    QList<QSharedPointer<HomeRooms2Model>> rooms2;
    QString isRegister;
    QList<QSharedPointer<CategoryModel>> games;
};

// A banner of the older home reply.
class BannerModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(BannerModel)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(QString link MEMBER link)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    using BaseModel::BaseModel;
    // BannerModel has no key table of its own, so BaseModel's empty one applies: roomId is read
    // from "roomId", not from "id".
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::type, &ModelSelf::name, &ModelSelf::img, &ModelSelf::link, &ModelSelf::roomId};
    }
    QString type;
    QString name;
    QString img;
    QString link;
    QString roomId;
};

// The older home reply: banners and rooms.
class HomeModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(HomeModel)
    Q_PROPERTY(QList<QSharedPointer<BannerModel>> banner MEMBER banner)
    Q_PROPERTY(QList<QSharedPointer<LiveRoomInfoModel>> roomss MEMBER roomss)
public:
    using BaseModel::BaseModel;
    // There is no textMembers here because the class has no text properties, so BaseModel's empty
    // list applies. roomss is filled from the JSON key "rooms".
    static ModelKeyTable keyTable()
    {
        return {ModelKey::array<BannerModel>("banner"),
                ModelKey::array<LiveRoomInfoModel>("roomss", QStringLiteral("rooms"))};
    }
    QList<QSharedPointer<BannerModel>> banner;
    QList<QSharedPointer<LiveRoomInfoModel>> roomss;
};

